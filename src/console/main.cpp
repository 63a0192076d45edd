/*
 * Hands the process's arguments to nelvo_main and returns its result as the exit status.
 */
#include "console/entry.h"

int main(int argc, char** argv) { return nelvo::nelvo_main(argc, argv); }
