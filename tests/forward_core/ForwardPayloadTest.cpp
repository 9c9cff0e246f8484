#include <gtest/gtest.h>

#include <string>

#include "forward/ForwardPayload.h"

namespace {

TEST(ForwardPayloadTest, CarriesTheKeyTheLineAndTheStamp) {
  EXPECT_EQ(MakeForwardPayload("20261218.CSV", 17, "2026/12/18,03:10:08,1,23,45,6,78",
                               std::string("2026-12-18T03:10:08+01:00")),
            R"({"file":"20261218.CSV","record":17,"line":"2026/12/18,03:10:08,1,23,45,6,78",)"
            R"("time":"2026-12-18T03:10:08+01:00"})");
}

TEST(ForwardPayloadTest, KeepsEveryByteOfTheLineAsValidJson) {
  // A frame's bytes land in the line as they are: quotes, backslashes, NUL, CR, LF, bytes of
  // another code page.
  const std::string strLine("2026/12/18,03:10:08,\",\\\0,\r\n,\xE9,\x7F", 31);
  EXPECT_EQ(MakeForwardPayload("CC20261218.CSV", 1, strLine, std::nullopt),
            R"({"file":"CC20261218.CSV","record":1,"line":"2026/12/18,03:10:08,\",\\\u0000,)"
            R"(\u000d\u000a,\u00e9,\u007f"})");
}

}  // namespace
