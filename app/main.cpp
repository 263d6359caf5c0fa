// The process's entry: the program's main function is app_main.
#include "shell_app.hpp"

int main(int argc, char** argv) { return qv::app::app_main(argc, argv); }
