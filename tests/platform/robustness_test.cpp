// Outside input of every kind, at random: the parsers must neither crash
// nor step outside their state, and bad files end in the named error.
#include <gtest/gtest.h>

#include <random>

#include "bulletin/bulletin.h"
#include "platform/key_decoder.h"
#include "platform/runerror.h"
#include "platform/screen_model.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

// Builds a string whose length is drawn once, from 0 to maxLength. Each byte is taken from bias
// three times in four (pick gives 1, 2 or 3) and is otherwise any of the 256 values; with an empty
// bias every byte is uniform.
std::string RandomBytes(std::mt19937& rng, size_t maxLength, const std::string& bias) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  std::string s;
  for (size_t n = length(rng); s.size() < n;) {
    // Mostly the bytes the parser cares about, so that deep states are hit.
    if (pick(rng) != 0 && !bias.empty())
      s += bias[static_cast<size_t>(byte(rng)) % bias.size()];
    else
      s += static_cast<char>(byte(rng));
  }
  return s;
}

TEST(Robustness, KeyDecoderOnRandomBytes) {
  // The fixed seed makes a failing round repeat on every run.
  std::mt19937 rng(1);
  for (int round = 0; round < 2000; ++round) {
    plat::KeyDecoder decoder;
    long long now = 0;
    std::string input = RandomBytes(rng, 40, "\x1b[O~;0123456789ABCDHFPQRSx\x7f\r\n]_^\\\x07\xc3\xa9\xe2\x96");
    size_t fed = 0;
    while (fed < input.size()) {
      // Feeds 1 to 5 bytes at a time, so sequences are cut at varied points, and takes every
      // finished key after each feed.
      size_t chunk = std::min<size_t>(input.size() - fed, 1 + rng() % 5);
      decoder.Feed(std::string_view(input).substr(fed, chunk), now);
      fed += chunk;
      for (std::string key = decoder.Next(now); !key.empty(); key = decoder.Next(now)) {
        // Whatever the input, each key is one byte, or a NUL followed by one byte.
        ASSERT_LE(key.size(), 2u);
        if (key.size() == 2) {
          ASSERT_EQ(key[0], '\0');
        }
      }
      now += static_cast<long long>(rng() % 100);
    }
    // Jumping 1000 ms past the last feed must outlast any pending wait, so the drain that follows
    // has to leave nothing pending.
    now += 1000;
    while (!decoder.Next(now).empty()) {
    }
    EXPECT_EQ(decoder.PendingDeadline(), -1) << "nothing stays pending forever";
  }
}

TEST(Robustness, ScreenModelOnRandomBytes) {
  std::mt19937 rng(2);
  for (int round = 0; round < 500; ++round) {
    plat::ScreenModel model;
    // Even rounds use a 23-row window and odd rounds the whole screen.
    if (round % 2 == 0) model.SetWindow(1, 23);
    model.Write(RandomBytes(rng, 400, "\x1b[;0123456789fHmJK\r\n\b\f\a"));
    ASSERT_GE(model.CursorRow(), 1);
    ASSERT_LE(model.CursorRow(), 25);
    ASSERT_GE(model.CursorCol(), 1);
    ASSERT_LE(model.CursorCol(), 80);
  }
}

TEST(Robustness, DamagedScoreListsLoadOrStopTheDoor) {
  std::mt19937 rng(3);
  fake::TempWorkDir dir;
  fake::Platform fp;
  Door.DoorBaseName = "QUILLO";
  Door.DoorTitle = "Quillo";
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    int lines = static_cast<int>(rng() % 14);
    for (int k = 0; k < lines; ++k)
      bytes += RandomBytes(rng, 30, "0123456789 ,-+.eE") + (rng() % 2 ? "\r\n" : "\n");
    fake::WriteFile("QUILLO.BUL", bytes);
    ScoreTable scores{};
    NameTable names{};
    std::string bulletin;
    try {
      LoadScoreList("QUILLO.BUL", bulletin, scores, names);
    } catch (const plat::ProgramEnd&) {
      // Any other exception fails the test; the stop is allowed only for lists of 0 to 10 lines.
      EXPECT_LT(lines, 11) << "only a short list stops the door";
    }
  }
}

}  // namespace
