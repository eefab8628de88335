// The handler of a call of a pure virtual function, as the C++ library
// would bring it, so that the program needs the C library alone. Such a
// call happens only through an object being made or destroyed, which no
// code here does.
#include <cstdlib>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C++ ABI's name
extern "C" [[noreturn]] void __cxa_pure_virtual();

extern "C" void __cxa_pure_virtual() { std::abort(); }
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
