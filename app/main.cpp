/*
 * Entry point; hands argc and argv unchanged to partkitMain.
 */
#include "app/partkitmain.h"

int main(int argc, char **argv) {
    return partkitMain(argc, argv);
}
