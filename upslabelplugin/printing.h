// Raw printing of the label files that a page hands the plug-in.
#pragma once

namespace upslabel {

// The queue that the setup utility makes for printing from the UPS website.
inline constexpr char kUpsQueue[] = "UPSThermalPrinter";

// Prints the file unchanged to the UPS queue as a raw job: runs `lpr -l -P UPSThermalPrinter
// <path>` without a shell, copies its output to standard error and waits for it to end.
void LoadUPSFromFile(const char* path);

}  // namespace upslabel
