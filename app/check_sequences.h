// The check sequences that the home start button and the tools navigation button
// run once their pages are shown and reset. They come with the catalogue subsystem;
// until then they return at once and the pages stay as reset.
#pragma once

void run_reinstall_hardware_check();
void run_tools_hardware_check();
