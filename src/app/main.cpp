// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_tamberly.h"
#include "platform/linux/heap_reuse.h"

#include <QWidget>

int main(int argc, char* argv[]) {
    // Called before runTamberly, which is handed the window as a callback that simply shows it.
    tamberly::keepFreedBuffersForReuse();
    return tamberly::runTamberly(argc, argv, [](QWidget& window) { window.show(); });
}
