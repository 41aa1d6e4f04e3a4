// Raw mode of a terminal or serial line, shared by the sysop's terminal and
// the caller's line: no line editing, no echo, no signals from keys, no
// CR/LF translation and no output processing; a read returns at the first
// byte.  The speed, character size, parity and flow control stay as they
// are: each user sets what it needs of those.
#pragma once

#include <termios.h>

namespace plat {

inline void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace plat
