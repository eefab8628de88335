/* feed.exe PROGRAM TEXT: runs PROGRAM with a Windows pipe on its standard
   input, as a Windows parent makes one (wine cannot look into a Unix pipe),
   TEXT in it with \r and \n for CR and LF; then writes what PROGRAM left in
   the pipe to standard output, and exits with PROGRAM's status. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: feed.exe PROGRAM TEXT\n", stderr);
    return 2;
  }
  char text[4096];
  size_t size = 0;
  for (const char* p = argv[2]; *p != '\0' && size < sizeof text; ++p) {
    if (p[0] == '\\' && (p[1] == 'r' || p[1] == 'n')) {
      text[size++] = p[1] == 'r' ? '\r' : '\n';
      ++p;
    } else {
      text[size++] = *p;
    }
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE reader, writer;
  DWORD done = 0;
  if (!CreatePipe(&reader, &writer, &inherited, 0) ||
      !WriteFile(writer, text, (DWORD)size, &done, NULL) || done != size) {
    fputs("feed: no pipe\n", stderr);
    return 2;
  }
  CloseHandle(writer);
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, NULL);
  STARTUPINFOA start = {sizeof start};
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = reader;
  start.hStdOutput = nul;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessA(argv[1], NULL, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
    fprintf(stderr, "feed: cannot run %s\n", argv[1]);
    return 2;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(child.hProcess, &status);
  char rest[4096];
  DWORD got = 0;
  _setmode(_fileno(stdout), _O_BINARY);
  while (ReadFile(reader, rest, sizeof rest, &got, NULL) && got > 0) {
    fwrite(rest, 1, got, stdout);
  }
  return (int)status;
}
