// The window keying through rigctld (a real `rigctld -m 1 -P RIG` behind the recording
// proxy; skipped without it) and through the WinKeyer emulator, its PTT through rigctld,
// and the Keying Output dialog's choice kept in the window's own settings file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/monotonic_wait.h"
#include "shell/cwdaemon_link.h"
#include "shell/keying_output_dialog.h"
#include "shell/keying_outputs.h"
#include "shell/sending_window_fixture.h"
#include "transmit/rigctld_fixture.h"
#include "transmit/winkeyer_emulator.h"

namespace kestrix::shell::testing {
namespace {

using transmit::KeyingChoice;
using transmit::KeyingOutput;

class KeyingOutputsWindow : public SendingWindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    StartSending(clock_);
    W().Transmitter().XmitButtonClick();
    messages_.clear();
  }
  void Use(const KeyingChoice& c) {
    std::string why;
    ASSERT_TRUE(W().Outputs().Apply(c, false, why)) << why;
  }
  void StartRigctld() {
    const std::string exe = test::FindRigctld();
    if (exe.empty()) GTEST_SKIP() << "rigctld not installed (Debian: libhamlib-utils)";
    rigctld_ = std::make_unique<test::RigctldProcess>(exe);
    ASSERT_TRUE(rigctld_->Running()) << "rigctld did not start";
    proxy_ = std::make_unique<test::RecordingProxy>(rigctld_->Port());
  }
  std::string Morse() const {
    std::string text;
    for (const auto& l : proxy_->LinesStarting("+b ")) text += l.text.substr(3);
    return text;
  }
  void SendM1(const std::string& text) {
    W().Tx().SetBuffer(1, text);
    W().TransmitControls().MsgButtons[0]->click();
  }
  bool Idle() {
    const TransmitState& tx = W().Tx();
    return tx.SendActive == 0 && tx.SendingState == 0 && W().Loop().TxActive == 0;
  }
  void SetSpeed(int wpm) { W().TransmitControls().SpeedTrackBar->setValue(wpm); }
  QPlainTextEdit* Memo1() { return W().TransmitControls().Memo1; }

  std::unique_ptr<test::RigctldProcess> rigctld_;
  std::unique_ptr<test::RecordingProxy> proxy_;
};

TEST_F(KeyingOutputsWindow, M1GoesThroughRigctldAtTheWindowSpeedAndEscapeStopsTheRig) {
  StartRigctld();
  KeyingChoice c;
  c.output = KeyingOutput::kRigctld;
  c.rigctld = proxy_->Address();
  Use(c);
  EXPECT_TRUE(W().Menu().RigctldOutput1->isChecked());
  SetSpeed(40);
  SendM1("cq test de k1abc");
  ASSERT_TRUE(WaitFor([&] { return Idle() && Morse() == "CQ TEST DE K1ABC"; })) << Morse();
  ASSERT_FALSE(proxy_->LinesStarting("+L KEYSPD").empty());
  EXPECT_EQ(proxy_->LinesStarting("+L KEYSPD").back().text, "+L KEYSPD 40");
  // The status line shows the dummy rig's dial.
  ASSERT_TRUE(
      WaitFor([&] { return W().findChild<QLabel*>("DialLabel")->text().contains("145.0000"); }));

  // A long message, stopped by Escape once the rig has begun it.
  SetSpeed(15);
  const size_t before = proxy_->LinesStarting("+b ").size();
  SendM1("paris paris paris paris paris paris paris paris");
  ASSERT_TRUE(WaitFor([&] { return proxy_->LinesStarting("+b ").size() > before + 1; }));
  EXPECT_TRUE(proxy_->LinesStarting("+\\stop_morse").empty()) << "a message's end is no stop";
  const int64_t escape = platform::MonotonicNowUs();
  QTest::keyClick(Memo1(), Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !proxy_->LinesStarting("+\\stop_morse").empty() && Idle(); }));
  const int64_t stopped = proxy_->LinesStarting("+\\stop_morse")[0].atUs;
  EXPECT_GT(stopped, escape);
  EXPECT_LT(stopped - escape, 300000);
  EXPECT_LT(Morse().size(), std::string("CQ TEST DE K1ABC").size() + 20) << Morse();
}

TEST_F(KeyingOutputsWindow, QuittingWithThePttUpSendsPttOffAtOnce) {
  StartRigctld();
  KeyingChoice c;
  c.pttRigctld = proxy_->Address();
  c.pttLeadMs = 0;
  c.pttTailMs = 2000;  // still up when the window quits
  Use(c);
  QTest::keyClicks(Memo1(), "e");
  ASSERT_TRUE(WaitFor([&] { return Sent() == "E" && W().Outputs().Ptt()->IsUp(); }));
  ASSERT_FALSE(proxy_->LinesStarting("+T 1").empty());
  W().QuitButtonClick();
  const auto ptt = proxy_->LinesStarting("+T ");
  ASSERT_FALSE(ptt.empty());
  EXPECT_EQ(ptt.back().text, "+T 0");
  EXPECT_LT(ptt.back().atUs - proxy_->LinesStarting("+T 1").back().atUs, 2000000)
      << "released by the quit, not by the tail";
}

TEST_F(KeyingOutputsWindow, TuneRaisesThePttBeforeTheCarrierAndDropsItAfterTheTail) {
  StartRigctld();
  KeyingChoice c;
  c.pttRigctld = proxy_->Address();
  c.pttLeadMs = 20;
  c.pttTailMs = 50;
  Use(c);
  W().Keying().TuneButtonClick();
  EXPECT_EQ(W().Tx().TuneActive.load(), 1);
  EXPECT_FALSE(proxy_->LinesStarting("+T 1").empty()) << "PTT up before the key went down";
  W().Keying().TuneButtonClick();
  EXPECT_EQ(W().Tx().TuneActive.load(), 0);
  ASSERT_TRUE(WaitFor([&] { return !W().Outputs().Ptt()->IsUp(); }));
  const auto ptt = proxy_->LinesStarting("+T ");
  ASSERT_FALSE(ptt.empty());
  EXPECT_EQ(ptt.back().text, "+T 0");
}

TEST_F(KeyingOutputsWindow, NetworkKeyingEscASwitchesThePttTheWindowHas) {
  StartRigctld();
  std::ostringstream log;
  CwdaemonLink link(W(), log);
  transmit::CwdaemonServerOptions serve;
  serve.port = 0;
  std::string error;
  ASSERT_TRUE(link.Start(serve, error)) << error;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  auto send = [&](const std::string& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(link.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // No PTT chosen: said so, nothing switched.
  send(
      "\x1b"
      "a1");
  ASSERT_TRUE(WaitFor([&] { return log.str().find("no PTT") != std::string::npos; }));
  KeyingChoice c;
  c.pttRigctld = proxy_->Address();
  Use(c);
  const size_t released = proxy_->LinesStarting("+T 0").size();  // at the choice
  send(
      "\x1b"
      "a1");
  ASSERT_TRUE(WaitFor([&] { return proxy_->LinesStarting("+T 1").size() == 1; }));
  send(
      "\x1b"
      "a0");
  ASSERT_TRUE(WaitFor([&] { return proxy_->LinesStarting("+T 0").size() == released + 1; }));
  ::close(fd);
}

TEST_F(KeyingOutputsWindow, WinKeyerKeysM1AtTheSpeedItsEchoMarksThePaneAndPaddlesShow) {
  test::WinKeyerEmulator emulator;
  KeyingChoice c;
  c.output = KeyingOutput::kWinKeyer;
  c.winkeyer = emulator.Path();
  Use(c);
  EXPECT_TRUE(emulator.Open()) << "host open when the output is chosen";
  EXPECT_TRUE(W().Menu().WinKeyerOutput1->isChecked());
  SetSpeed(35);
  SendM1("test");
  ASSERT_TRUE(WaitFor([&] { return Idle() && emulator.Keyed() == "TEST"; })) << emulator.Keyed();
  EXPECT_EQ(emulator.Speed(), 35);
  EXPECT_EQ(Memo1()->toPlainText(), "test");
  ASSERT_TRUE(WaitFor([&] { return W().Outputs().SentMarked() == 4; }));
  ASSERT_EQ(Memo1()->extraSelections().size(), 1);
  // The operator's paddles: into the pane, marked sent, never keyed again.
  emulator.Paddle("R");
  ASSERT_TRUE(WaitFor([&] { return Memo1()->toPlainText() == "testr"; }))
      << Memo1()->toPlainText().toStdString();
  EXPECT_EQ(W().Outputs().SentMarked(), 5);
  EXPECT_EQ(emulator.Keyed(), "TEST");

  // Unplugged in the middle of a message: one message, and the send ends.
  SetSpeed(10);
  SendM1("paris paris paris");
  ASSERT_TRUE(WaitFor([&] { return emulator.Keyed().size() > 5; }));
  emulator.Unplug();
  ASSERT_TRUE(WaitFor([&] { return Idle() && !messages_.empty(); }));
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].text.find("WinKeyer"), std::string::npos) << messages_[0].text;
}

// The dialog's choice, kept beside the main settings file without changing it.
class KeyingOutputsSettings : public WindowTest {};

std::string Bytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(KeyingOutputsSettings, TheDialogsChoiceIsKeptAndTheMainFileStaysAsItWas) {
  std::ofstream(Home().toStdString() + "/KestrixWindow.cfg") << "# mine\ncolour=blue\n";
  Make().show();
  QCoreApplication::processEvents();
  W().SaveSettings(Home().toStdString() + "/before.cfc");
  W().Outputs().KeyingOutput1Click();
  KeyingOutputDialog& d = W().Outputs().Dialog();
  ASSERT_TRUE(d.isVisible());
  d.RigctldRadio->setChecked(true);
  d.RigctldEdit->setText("127.0.0.1:0");
  d.UseBtn->click();
  EXPECT_TRUE(d.isVisible()) << "a bad address keeps the dialog open";
  EXPECT_TRUE(d.ProblemLabel->text().contains("bad port")) << d.ProblemLabel->text().toStdString();
  EXPECT_EQ(W().Outputs().Choice().output, KeyingOutput::kLine);
  d.RigctldEdit->setText("127.0.0.1:1");  // nothing listens: reported, kept all the same
  d.RtsPttCheck->setChecked(true);
  d.UseBtn->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(W().Menu().RigctldOutput1->isChecked());
  W().SaveSettings(Home().toStdString() + "/after.cfc");
  const std::string before = Bytes(Home() + "/before.cfc"), after = Bytes(Home() + "/after.cfc");
  EXPECT_TRUE(after == before) << "the main settings file changed at byte "
                               << std::mismatch(before.begin(), before.end(), after.begin()).first -
                                      before.begin();
  const std::string kept = Bytes(Home() + "/KestrixWindow.cfg");
  EXPECT_TRUE(kept.starts_with("# mine\ncolour=blue\n")) << kept;
  EXPECT_NE(kept.find("keying=rigctld\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("rigctld=127.0.0.1:1\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("rts-ptt=1\n"), std::string::npos) << kept;

  // The next start: the choice, over the Output Device the main file restores.
  Destroy();
  Make();
  EXPECT_EQ(W().Outputs().Choice().output, KeyingOutput::kRigctld);
  EXPECT_TRUE(W().Keying().Port().RtsPtt());
  W().LoadSettings(Home().toStdString() + "/after.cfc");
  EXPECT_TRUE(W().Menu().RigctldOutput1->isChecked());
  EXPECT_FALSE(W().Menu().SerialPort1->isChecked());
  // Choosing Serial Port again leaves rigctld and keeps that.
  W().Menu().SerialPort1->trigger();
  EXPECT_EQ(W().Outputs().Choice().output, KeyingOutput::kLine);
  EXPECT_NE(Bytes(Home() + "/KestrixWindow.cfg").find("keying=line\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrix::shell::testing
