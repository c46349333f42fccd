#pragma once
// Quiet mode: the first command-line argument, upper-cased, contains "PC".
// No modal error boxes for connection, listener and serial-port errors then.
bool QuietMode();
