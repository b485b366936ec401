// The main frame's save command of the scan-info file.
//
// Stand-in until the result page's save and load arrive: there is nothing to save yet.
#include "ui/MainFrame.h"

namespace kovra {

void RunSaveScanInfoCommand(QWidget*) {}

}  // namespace kovra
