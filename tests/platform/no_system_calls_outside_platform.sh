#!/usr/bin/env bash
# Fails when a system header, a raw system call or a system #ifdef appears in src/ outside
# the per-system platform folders: the rest of the program reaches the system through
# src/platform alone.
#
#   bash tests/platform/no_system_calls_outside_platform.sh [source root]
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$root"

headers='^\s*#\s*include\s*<(unistd|fcntl|dirent|spawn|poll|pthread|signal|termios|pwd|grp|dlfcn|sched|netdb|libgen|glob|wordexp|windows|winsock2|ws2tcpip|shlobj|shellapi|io|direct|sys/[a-z_/]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'
# A call of a system function: the common names only when called at global scope
# (::read(), never file.read() or Archive::open()), the unmistakable ones in any form.
calls='(^|[^A-Za-z0-9_])::(open|close|read|write|stat|access|kill|pipe|dup|dup2|mkdir|rmdir|unlink|rename|chmod|getpid)\s*\(|(^|[^A-Za-z0-9_.>])(::)?(openat|pread|pwrite|fsync|fdatasync|lseek|fstat|lstat|ftruncate|getrandom|posix_[a-z_]+|waitpid|fork|vfork|execv[pe]*|mmap|munmap|strerror_r|pthread_[a-z_]+|mkdtemp|mkstemp|statvfs|CreateFileW?|CloseHandle|GetLastError)\s*\('
macros='^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER)\b'

files=()
while IFS= read -r -d '' file; do
  case "$file" in
    src/platform/linux/* | src/platform/windows/*) ;;
    *) files+=("$file") ;;
  esac
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)

# One pass over every file; comments and string literals are left out of the call search.
HEADERS="$headers" CALLS="$calls" MACROS="$macros" perl -ne '
  BEGIN { ($h, $c, $m) = @ENV{qw(HEADERS CALLS MACROS)}; $found = 0 }
  my $line = $_;
  if ($line =~ /$h|$m/) { print "$ARGV:$.: $line"; $found = 1; }
  (my $code = $line) =~ s{//.*$}{};
  $code =~ s{"(?:[^"\\]|\\.)*"}{""}g;
  if ($code =~ /$c/) { print "$ARGV:$.: $line"; $found = 1; }
  close ARGV if eof;
  END { if ($found) { print STDERR "system calls outside src/platform/<system>/: move them behind src/platform\n"; exit 1 } }
' "${files[@]}"
echo "no system headers or calls outside src/platform/<system>/"
