// Placeholders for the check sequences of the catalogue subsystem: they do nothing
// yet.
#include "app/check_sequences.h"

void run_reinstall_hardware_check() {}
void run_tools_hardware_check() {}
