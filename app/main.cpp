// plyvander64: the program. Everything it does lives in the app library (app/program_entry.h).
#include "app/program_entry.h"

int main(int argc, char** argv) {
    return run_program(argc, argv);
}
