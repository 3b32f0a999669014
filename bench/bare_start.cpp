// The yardstick for the whole-process figure: a C++ program that only starts and exits.
int main() {}
