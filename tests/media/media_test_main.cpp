/*
 * Quiets library logging, then lets GoogleTest read its flags and run the tests.
 */
#include <gtest/gtest.h>

#include "media/ffmpeg_util.h"

int main(int argc, char** argv) {
  zavix::media::quietLibraryLogs();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
