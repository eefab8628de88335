#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "output.hpp"
#include "words.hpp"

namespace {

// Records every hand-over; fails with ENOSPC from call `failAt` on.
struct Recorder {
  std::vector<std::string> writes;
  std::size_t failAt = 1000;

  static bool sink(void* self, const char* data, std::size_t size) {
    auto* r = static_cast<Recorder*>(self);
    if (r->writes.size() >= r->failAt) {
      errno = ENOSPC;
      return false;
    }
    r->writes.emplace_back(data, size);
    return true;
  }
};

TEST(Output, HandsOnOneWholeLineAtEachLineEnd) {
  Recorder r;
  yearcal::Output out(Recorder::sink, &r);
  out.spaces(3);
  out.write("ab");
  out.write("c");
  EXPECT_TRUE(r.writes.empty());
  out.lineEnd();
  out.lineEnd();
  out.write("open");
  out.flush();
  out.flush();  // nothing gathered: nothing handed on
  EXPECT_EQ(r.writes, (std::vector<std::string>{"   abc\n", "\n", "open"}));
  EXPECT_EQ(out.error(), 0);
}

TEST(Output, TextLongerThanTheBufferStaysInOrder) {
  Recorder r;
  yearcal::Output out(Recorder::sink, &r);
  const std::string longText(1000, 'x');
  out.write("head ");
  out.write(longText);
  out.lineEnd();
  std::string all;
  for (const auto& w : r.writes) {
    all += w;
  }
  EXPECT_EQ(all, "head " + longText + "\n");
}

TEST(Output, KeepsTheFirstErrorAndDropsTheRest) {
  Recorder r;
  r.failAt = 1;
  yearcal::Output out(Recorder::sink, &r);
  out.write("one");
  out.lineEnd();
  out.write("two");
  out.lineEnd();  // fails
  errno = 0;
  out.write("three");
  out.lineEnd();  // not even tried
  EXPECT_EQ(r.writes, (std::vector<std::string>{"one\n"}));
  EXPECT_EQ(out.error(), ENOSPC);
}

TEST(Output, TriesNothingMoreAfterAFailedWriteEvenIfTheSinkRecovers) {
  // The sink refuses once, with ENOSPC, then would take anything and fail
  // differently if asked again: neither may happen.
  struct Flaky {
    int calls = 0;
    std::string taken;
    static bool sink(void* self, const char* data, std::size_t size) {
      auto* f = static_cast<Flaky*>(self);
      ++f->calls;
      if (f->calls == 2) {
        errno = ENOSPC;
        return false;
      }
      if (f->calls > 2) {
        errno = EIO;
      }
      f->taken.append(data, size);
      return true;
    }
  } flaky;
  yearcal::Output out(Flaky::sink, &flaky);
  out.write("one");
  out.lineEnd();
  out.write("two");
  out.lineEnd();                      // refused
  out.write(std::string(1000, 'x'));  // longer than the buffer: handed on at once
  out.lineEnd();
  out.flush();
  EXPECT_EQ(flaky.calls, 2);
  EXPECT_EQ(flaky.taken, "one\n");
  EXPECT_EQ(out.error(), ENOSPC);
}

}  // namespace

namespace {

const std::string& on = yearcal::test::blueOnWhite;
const std::string& off = yearcal::test::ownColours;
using namespace yearcal::test;

using Framing = yearcal::Output::Framing;
using Display = yearcal::Output::Display;
constexpr auto inColour = yearcal::Output::Colours::blueOnWhite;

// The terminal's display as the framing asks it, and how often it was
// asked: globals, since the framing takes a plain function. The fixture
// resets them for every test.
Display displayNow;
int displayAsked = 0;
bool display(Display& d) {
  ++displayAsked;
  d = displayNow;
  return true;
}
// A terminal `columns` wide that shows LF as CR LF, or, with `onlcr`
// false, LF as it is (stty -onlcr).
Display terminal(std::int32_t columns, bool onlcr = true) {
  return {.columns = columns, .onlcr = onlcr};
}

class ColouredOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    displayNow = terminal(0);
    displayAsked = 0;
  }
};

TEST_F(ColouredOutput, EveryWriteSetsTheColoursAndGivesThemBack) {
  Recorder r;
  yearcal::Output out(Recorder::sink, &r, {.colours = inColour});
  out.write("question? ");
  out.flush();  // no line end: the cursor waits in the terminal's own colours
  out.lineEnd();
  out.spaces(2);
  out.write("text");
  out.lineEnd();
  // The row is painted before the text: after it, at the terminal's last
  // column, ESC[K would erase the last character.
  EXPECT_EQ(r.writes, (std::vector<std::string>{on + "question? " + off, on + paintRow + off + "\n",
                                                on + paintRow + "  text" + off + "\n"}));
}

TEST_F(ColouredOutput, LinesArePaddedToTheFieldAndEndAsTheTerminalNeeds) {
  Recorder r;
  displayNow = terminal(80, false);
  yearcal::Output out(Recorder::sink, &r, {.colours = inColour, .display = display});
  out.followTerminal();
  out.sizeField(6);
  out.write("ab");
  out.lineEnd();
  out.lineEnd();
  out.write("abcdef");
  out.lineEnd();
  out.write("abc");
  out.flush();  // what was handed on already counts towards the field
  out.write("d");
  out.lineEnd();
  out.write("bad reply");
  out.flush();
  out.plainLineEnd();
  EXPECT_EQ(r.writes, (std::vector<std::string>{
                          on + paintRow + "ab    " + off + "\r\n",
                          on + paintRow + "      " + off + "\r\n",
                          on + paintRow + "abcdef" + off + "\r\n",
                          on + "abc" + off,
                          on + paintRow + "d  " + off + "\r\n",
                          on + "bad reply" + off,
                          "\r\n",
                      }));
}

TEST_F(ColouredOutput, LinesEndAsTheTerminalShowsThemWhenItIsFollowed) {
  // LF alone where the terminal adds the CR; CR LF where it shows LF as it
  // is; LF alone where OCRNL would show that CR as another LF, since then
  // no character goes back to the row's start. Until the terminal is
  // followed, and without a terminal, LF.
  struct Case {
    Display display;
    const char* lineEnd = "";
  };
  for (const auto& c :
       {Case{{.opost = true, .onlcr = true}, "\n"}, Case{{.opost = true, .onlcr = false}, "\r\n"},
        Case{{.opost = false, .onlcr = true}, "\r\n"},
        Case{{.opost = false, .onlcr = false, .ocrnl = true}, "\r\n"},
        Case{{.opost = true, .onlcr = true, .ocrnl = true}, "\n"},
        Case{{.opost = true, .onlcr = false, .ocrnl = true}, "\n"}}) {
    SCOPED_TRACE(testing::Message() << c.display.opost << c.display.onlcr << c.display.ocrnl);
    displayNow = c.display;
    Recorder r;
    yearcal::Output out(Recorder::sink, &r, {.display = display});
    out.write("q? ");
    out.lineEnd();
    out.followTerminal();
    out.write("a");
    out.lineEnd();
    out.plainLineEnd();
    EXPECT_EQ(r.writes,
              (std::vector<std::string>{"q? \n", std::string("a") + c.lineEnd, c.lineEnd}));
  }
  Recorder r;
  yearcal::Output out(Recorder::sink, &r);
  out.followTerminal();
  out.lineEnd();
  EXPECT_EQ(r.writes, std::vector<std::string>{"\n"});
}

TEST_F(ColouredOutput, PlainTextIsNeverPaddedAndEndsItsLinesAsTheTerminalNeeds) {
  for (const bool onlcr : {true, false}) {
    Recorder r;
    displayNow = terminal(13, onlcr);
    yearcal::Output out(Recorder::sink, &r, {.display = display});
    out.followTerminal();
    out.sizeField(21);
    const std::string end = onlcr ? "\n" : "\r\n";
    out.write(
        std::string(yearcal::Output::capacity, 'x'));  // the longest line, with room for CR LF
    out.lineEnd();
    out.write("q? ");
    out.flush();
    out.plainLineEnd();
    EXPECT_EQ(r.writes, (std::vector<std::string>{std::string(yearcal::Output::capacity, 'x') + end,
                                                  "q? ", end}));
  }
}

TEST_F(ColouredOutput, TextTooLongForOneWriteIsColouredPieceByPiece) {
  Recorder r;
  yearcal::Output out(Recorder::sink, &r, {.colours = inColour});
  out.sizeField(21);
  out.write(std::string(600, 'x'));
  out.lineEnd();
  std::string plain;
  for (const auto& w : r.writes) {
    ASSERT_EQ(w.rfind(on, 0), 0U) << w;
    const bool line = w.back() == '\n';
    const std::string close = line ? off + "\n" : off;
    ASSERT_EQ(w.substr(w.size() - close.size()), close) << w;
    plain += w.substr(on.size(), w.size() - on.size() - close.size()) + (line ? "\n" : "");
  }
  EXPECT_GT(r.writes.size(), 1U);
  EXPECT_EQ(plain, std::string(600, 'x') + paintRow + "\n");  // far past the field: no padding
}

// The padding of a coloured line of `length` characters, in a field sized
// for `field` columns at a terminal `columns` wide.
std::string paddingOf(std::size_t length, std::int32_t field, std::int32_t columns) {
  Recorder r;
  displayNow = terminal(columns);
  yearcal::Output out(Recorder::sink, &r, {.colours = inColour, .display = display});
  out.followTerminal();
  out.sizeField(field);
  out.write(std::string(length, 'x'));
  out.lineEnd();
  const std::string framed = r.writes.at(0);
  const std::string head = on + paintRow + std::string(length, 'x');
  const std::string tail = off + "\n";
  EXPECT_EQ(framed.substr(0, head.size()), head);
  EXPECT_EQ(framed.substr(framed.size() - tail.size()), tail);
  return framed.substr(head.size(), framed.size() - head.size() - tail.size());
}

TEST_F(ColouredOutput, AtANarrowerTerminalEveryLineFillsEachRowItCovers) {
  // Else the rows that a line wraps onto are white only under its
  // characters. As wide as the lines or wider, or of unknown width: the
  // field is theirs, and longer lines are left as they are.
  struct Case {
    std::int32_t columns;
    std::size_t length;
    std::size_t padded;
  };
  const std::vector<Case> cases{
      // Narrower: to the end of the last row; an empty line fills one.
      {13, 0, 13},
      {13, 5, 13},
      {13, 13, 13},
      {13, 14, 26},
      {13, 21, 26},
      {13, 38, 39},
      {20, 21, 40},
      {1, 0, 1},
      {1, 3, 3},
      // As wide or wider, or of unknown width.
      {21, 0, 21},
      {21, 20, 21},
      {21, 38, 38},
      {48, 5, 21},
      {48, 38, 38},
      {0, 0, 21},
      {0, 30, 30},
      {-1, 5, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.length));
    EXPECT_EQ(paddingOf(c.length, 21, c.columns), std::string(c.padded - c.length, ' '));
  }
}

TEST_F(ColouredOutput, TheTerminalIsAskedOnceWhenItIsFollowed) {
  // Not when the output is made, before the question, nor at every line:
  // a window resized meanwhile gets a field of its new width, and a
  // terminal that another program set to -onlcr meanwhile gets CR LF.
  Recorder r;
  displayNow = terminal(80);
  yearcal::Output out(Recorder::sink, &r, {.colours = inColour, .display = display});
  out.write("q? ");
  out.flush();
  EXPECT_EQ(displayAsked, 0);
  displayNow = terminal(4, false);
  out.followTerminal();
  out.sizeField(21);
  displayNow = terminal(80);
  out.lineEnd();
  out.write("abcde");
  out.lineEnd();
  out.lineEnd();
  EXPECT_EQ(displayAsked, 1);
  EXPECT_EQ(r.writes,
            (std::vector<std::string>{on + "q? " + off, on + paintRow + " " + off + "\r\n",
                                      on + paintRow + "abcde   " + off + "\r\n",
                                      on + paintRow + "    " + off + "\r\n"}));
}

// An empty coloured line, padded with `spaces`.
std::string emptyLine(std::size_t spaces, const std::string& end = "\n") {
  return on + paintRow + std::string(spaces, ' ') + off + end;
}

TEST_F(ColouredOutput, TheNextLineEndPadsTheRowFromWhereTheEchoLeftTheCursor) {
  // The echo of the reply's Enter moved the cursor to a fresh row: padded
  // as the question's last row, it would stay dark where erasing a row
  // does not colour it. A reply echoed on the question's row (as one that
  // Ctrl-D ended) is counted with the question in its padding.
  const std::string& question = yearcal::test::question;  // 38 characters
  const std::string asked = on + question + off;
  struct Case {
    std::int32_t columns;
    bool echoedEnter;
    std::int32_t echoed;  // columns echoed after the question, on its row
    std::size_t padding;  // of the question's line end
    std::size_t row;      // of every empty line after it
  };
  for (const auto& c :
       {Case{80, true, 0, 21, 21}, Case{80, false, 0, 0, 21}, Case{15, true, 0, 15, 15},
        Case{15, false, 0, 7, 15}, Case{15, false, 4, 3, 15}, Case{15, false, 7, 0, 15},
        Case{19, false, 0, 0, 19}, Case{19, false, 6, 13, 19}, Case{0, true, 0, 21, 21}}) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.echoedEnter ? " Enter" : "") + " " +
                 std::to_string(c.echoed));
    Recorder r;
    displayNow = terminal(c.columns);
    yearcal::Output out(Recorder::sink, &r, {.colours = inColour, .display = display});
    out.write(question);
    out.flush();
    out.echoed(c.echoed);
    if (c.echoedEnter) {
      out.atRowStart();
    }
    out.followTerminal();
    out.sizeField(21);
    out.lineEnd();
    out.lineEnd();
    EXPECT_EQ(r.writes, (std::vector<std::string>{asked, emptyLine(c.padding), emptyLine(c.row)}));
  }
}

TEST_F(ColouredOutput, WhereTheCursorIsNotAfterTheLineThePaintedLineEndFirstReachesARowStart) {
  // Over the question, after an echoed CR, or anywhere: a fresh row first,
  // in the terminal's own colours, so that the text stays. On the row
  // below after an LF echoed without CR: back to its start, so that the
  // row is white from its first column; a fresh row where a CR is shown as
  // LF, and nothing where LF is too (no character goes back). Plain text
  // erases nothing and gets its line end alone.
  const std::string question{yearcal::test::question};
  const Display ocrnl{.ocrnl = true};
  const Display ocrnlOnly{.onlcr = false, .ocrnl = true};
  const Display noOnlcr{.onlcr = false};
  struct Case {
    const char* name;
    Framing framing;
    Display display;
    bool over;  // else below
    std::vector<std::string> writes;
  };
  const std::string x = on + paintRow + "x" + std::string(20, ' ') + off;
  const std::vector<Case> cases{
      {"over",
       {.colours = inColour, .display = display},
       {},
       true,
       {on + question + off, "\n" + emptyLine(21), emptyLine(21), x + "\n"}},
      {"over, CR LF",
       {.colours = inColour, .display = display},
       noOnlcr,
       true,
       {on + question + off, "\r\n" + emptyLine(21, "\r\n"), emptyLine(21, "\r\n"), x + "\r\n"}},
      {"over, plain", {.display = display}, {}, true, {question, "\n", "\n", "x\n"}},
      {"below",
       {.colours = inColour, .display = display},
       noOnlcr,
       false,
       {on + question + off, "\r" + emptyLine(21, "\r\n"), emptyLine(21, "\r\n"), x + "\r\n"}},
      {"below, OCRNL",
       {.colours = inColour, .display = display},
       ocrnl,
       false,
       {on + question + off, "\n" + emptyLine(21), emptyLine(21), x + "\n"}},
      {"below, OCRNL without ONLCR",
       {.colours = inColour, .display = display},
       ocrnlOnly,
       false,
       {on + question + off, emptyLine(21), emptyLine(21), x + "\n"}},
      {"below, plain", {.display = display}, noOnlcr, false, {question, "\r\n", "\r\n", "x\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    displayNow = c.display;
    Recorder r;
    yearcal::Output out(Recorder::sink, &r, c.framing);
    out.write(question);
    out.flush();
    if (c.over) {
      out.overTheLine();
    } else {
      out.belowTheLine();
    }
    out.followTerminal();
    out.sizeField(21);
    out.lineEnd();
    out.lineEnd();  // once only
    out.write("x");
    out.lineEnd();
    EXPECT_EQ(r.writes, c.writes);
  }
}

TEST_F(ColouredOutput, TheQuestionAskedAgainStartsWhereItsRowStarts) {
  // A CR; none where the terminal shows a CR as LF, which would leave an
  // empty row above it. The terminal is asked at that moment.
  for (const auto& [shown, lead] :
       {std::pair{Display{}, "\r"}, std::pair{Display{.ocrnl = true}, ""},
        std::pair{Display{.opost = false, .ocrnl = true}, "\r"}}) {
    SCOPED_TRACE(lead);
    displayNow = shown;
    displayAsked = 0;
    Recorder r;
    yearcal::Output out(Recorder::sink, &r, {.colours = inColour, .display = display});
    out.write("q? 20");
    out.flush();
    out.returnToRowStart();
    out.write("q? ");
    out.flush();
    EXPECT_EQ(displayAsked, 1);
    std::string asked = on;
    asked.append("q? 20").append(off);
    std::string again = on;
    again.append(lead).append("q? ").append(off);
    EXPECT_EQ(r.writes, (std::vector<std::string>{asked, again}));
  }
}

}  // namespace
