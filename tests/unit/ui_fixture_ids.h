/* Pictures the UI kit's tests decode (besides the program's own). */
#define IDR_TEST_BMP 9001
#define IDR_TEST_JPEG 9002
