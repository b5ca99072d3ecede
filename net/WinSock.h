#pragma once
// Start-up and clean-up of the socket layer. Linux needs nothing started; the two hooks
// keep their place in the program's start-up and shutdown order.
void WinSockStartup();
void WinSockCleanup();
