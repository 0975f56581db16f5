// What the window shows when the rack spoils an answer: the last message code's text, and for a
// partial image on an H-Series rack, no write at all.
#include "ProgramRig.h"

namespace {

// Each row pairs one conversation with what must be left afterwards: the text in the window and
// whether the rack recorded a write.
struct AnswerCase {
    const char* name;
    const char* rackName;
    const char* answer; // "" for none
    const char* archiveProduct;
    size_t imageSize;
    const char* message;
    bool writes; // whether a write reaches the rack
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnswerCase.
void PrintTo(const AnswerCase& row, std::ostream* out)
{
    *out << row.name;
}

class Answer : public updatertest::ProgramRig, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answer, ShowsTheLastCodesText)
{
    const AnswerCase& c = GetParam();
    std::vector<std::string> answers;
    // A row without an answer must hand over an empty list, not a list holding an empty string.
    if (*c.answer != '\0')
        answers.push_back(c.answer);
    updatertest::PacketRack rack("127.0.0.2", 12302, c.rackName, answers);
    // The read length follows from the image size: 0x700000 is read up to 0x60F010, and 0x200000
    // up to 0x10F010.
    const size_t length = c.imageSize == 0x700000 ? 0x60F010 : 0x10F010;
    // The settings below name no PROGRAM, so the window has to pick up this .bin file by itself.
    writeArchive(bin("image.bin"), c.archiveProduct, updatertest::image(c.imageSize, length, c.rackName));
    writeIni("[UPDATE]\nIPaddress=127.0.0.2\n");
    run({"program", "select-cancel", "connect", "update"});
    EXPECT_EQ(c.message, state("message"));
    EXPECT_EQ(c.writes, !rack.writes().isEmpty());
}

// The text left at the end counts, not the first code. Result 0x800000FF to command 5 is code 20
// in analyzeReply, yet the row expects the text of code 13. Likewise 0x8000020A to command 6 is
// code 17 there, and the row expects the text of code 6.
INSTANTIATE_TEST_SUITE_P(
    Answers, Answer,
    ::testing::Values(
        AnswerCase{"Refusal", "L-Series", "1=refuse", "HlvdIlmar-A", 0x200000,
                   "[ERROR:008]  An illegal command has been being transmitted.", false},
        AnswerCase{"NotUpdateMode", "L-Series", "5=result:0x800000FF", "HlvdIlmar-A", 0x200000,
                   "[ERROR:106]  Update changeover was failed.", false},
        AnswerCase{"WriteMismatch", "L-Series", "6=result:0x8000020A", "HlvdIlmar-A", 0x200000, updatertest::kCode6,
                   true},
        // The rack goes away during the write: its advice, not a release's failure.
        AnswerCase{"DropDuringTheWrite", "L-Series", "6=drop", "HlvdIlmar-A", 0x200000, updatertest::kCode6, false},
        AnswerCase{"Silence", "L-Series", "9=silence", "HlvdIlmar-A", 0x200000,
                   "[ERROR:109]  Obtaining device name was failed.", false},
        AnswerCase{"NegativeNumbered3", "L-Series", "8=numbered:3:0x80000000", "HlvdIlmar-A", 0x200000,
                   "[ERROR:108]  Version acquisition was failed.", false},
        AnswerCase{"FloodWithoutFrameEnd", "L-Series", "2=flood", "HlvdIlmar-A", 0x200000,
                   "[ERROR:006]  Control authority couldn't be obtained.", false},
        AnswerCase{"PartialImageForHSeries", "H-Series", "", "HlvdTarn-A", 0x700000, updatertest::kCode6, false},
        AnswerCase{"KovarNeverMatches", "Kovar-A", "", "HlvdKovar-A", 0x200000, "[ERROR:112] Device was mismatched.",
                   false}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

} // namespace
