// labelfilter: CUPS filter for thermal label printers.
//   labelfilter job-id user title copies options [file]
#include "pageloop.h"

int main(int argc, char* argv[]) {
  return RunFilter(argc, argv);
}
