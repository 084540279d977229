/*
 * Fills a buffer from the kernel's getrandom, looping over short reads and retrying interrupted
 * calls until every byte is in.
 */
#include "server/secure_random.h"

#include <sys/random.h>

#include <cerrno>

bool SystemRandomBytes(uint8_t* out, size_t n) {
  size_t filled = 0;
  while (filled < n) {
    const ssize_t got = getrandom(out + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}
