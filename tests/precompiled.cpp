// The unit that carries the test programs' precompiled header (GoogleTest's,
// tests/CMakeLists.txt): each program takes the header in, and nothing of
// this file.
