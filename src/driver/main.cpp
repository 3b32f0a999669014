/*
 * Hands control to run_generator, which ends the process itself, so main returns no status.
 */
#include "driver/generator.hpp"

int main() { costgen::run_generator(); }
