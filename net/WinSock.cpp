/*
 * Both hooks have empty bodies, so calling them in any order or number of times does nothing.
 */
#include "net/WinSock.h"

void WinSockStartup() {}

void WinSockCleanup() {}
