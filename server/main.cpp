// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_list_server.h"

// Hands the command line to runListServer and exits with its status.
int main(int argc, char** argv) {
    return tamberly::runListServer(argc, argv);
}
