#include "shell/keying_outputs.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "bandmap/band_map_engine.h"
#include "shell/band_map_link.h"
#include "shell/keying_output_dialog.h"
#include "shell/keying_panel.h"
#include "shell/main_window.h"
#include "shell/window_keyers.h"
#include "softrx/decoder_setting.h"
#include "transmit/transmit_controller.h"

namespace kestrix::shell {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// Characters the WinKeyer's echo may be ahead of in the pane (skipped ones it does not
// echo: prosigns, characters it cannot key).
constexpr int kEchoLookAhead = 16;
const QColor kSentColour(0x80, 0x80, 0x80);

// rigctld as a PTT output: its own connection, so a PTT change never waits behind the
// keying's commands.
class RigPttLine final : public transmit::PttLine {
 public:
  RigPttLine(const std::string& host, const std::string& port,
             std::function<void(const std::string&)> report)
      : rig(host, port, std::move(report)), ptt(rig) {}
  bool SetPtt(bool on) override { return ptt.SetPtt(on); }
  transmit::RigctldConnection rig;
  transmit::RigctldPtt ptt;
};

// The keying port's RTS, which the keying panel owns for the window's life.
class PortPttLine final : public transmit::PttLine {
 public:
  explicit PortPttLine(transmit::PttLine& port) : port_(port) {}
  bool SetPtt(bool on) override { return port_.SetPtt(on); }

 private:
  transmit::PttLine& port_;
};

}  // namespace

KeyingOutputs::KeyingOutputs(MainWindow& window, WindowKeyers& keyers,
                             const std::string& settingsFolder,
                             std::function<std::vector<platform::SerialPortInfo>()> listPorts)
    : w_(window), keyers_(keyers), listPorts_(std::move(listPorts)) {
  if (!settingsFolder.empty()) path_ = settingsFolder + "/" + softrx::kWindowSettingsFileName;
  if (!listPorts_) listPorts_ = [] { return platform::ListSerialPorts(); };
  dialog_ = new KeyingOutputDialog(&w_);
  connect(dialog_->UseBtn, &QPushButton::clicked, this, [this] { UseKeyingBtnClick(); });
  connect(dialog_->CancelBtn, &QPushButton::clicked, this, [this] { KeyingCancelBtnClick(); });

  const MainMenu& m = w_.Menu();
  connect(m.RigctldOutput1, &QAction::triggered, this, [this] { RigctldOutput1Click(); });
  connect(m.WinKeyerOutput1, &QAction::triggered, this, [this] { WinKeyerOutput1Click(); });
  connect(m.KeyingOutput1, &QAction::triggered, this, [this] { KeyingOutput1Click(); });
  connect(m.SoundCard1, &QAction::triggered, this, [this] { LineDeviceChosen(); });
  connect(m.SerialPort1, &QAction::triggered, this, [this] { LineDeviceChosen(); });

  dialLabel_ = new QLabel(w_.Status().Panel);
  dialLabel_->setObjectName("DialLabel");
  dialLabel_->setToolTip("The rig's dial, read through rigctld");
  if (auto* row = qobject_cast<QBoxLayout*>(w_.Status().Panel->layout()))
    row->addWidget(dialLabel_);
  dialLabel_->hide();

  // Text replaced or cut before the marked end takes the mark back with it.
  connect(w_.TransmitControls().Memo1->document(), &QTextDocument::contentsChange, this,
          [this](int position, int removed, int) {
            if (removed > 0 && position < sentUpTo_) {
              sentUpTo_ = position;
              ShowSent();
            }
          });
}

KeyingOutputs::~KeyingOutputs() {
  ShutDown();
}

// --- Menu and dialog ----------------------------------------------------------------------------

void KeyingOutputs::OpenDialog(transmit::KeyingOutput preset) {
  transmit::KeyingChoice shown = choice_;
  shown.output = preset;
  dialog_->Fill(shown, listPorts_());
  dialog_->show();
  dialog_->raise();
  ShowChoice();  // the menu keeps the output in use until "Use"
}

void KeyingOutputs::RigctldOutput1Click() {
  OpenDialog(transmit::KeyingOutput::kRigctld);
}

void KeyingOutputs::WinKeyerOutput1Click() {
  OpenDialog(transmit::KeyingOutput::kWinKeyer);
}

void KeyingOutputs::KeyingOutput1Click() {
  OpenDialog(choice_.output);
}

void KeyingOutputs::LineDeviceChosen() {
  if (choice_.output == transmit::KeyingOutput::kLine) return;
  transmit::KeyingChoice c = choice_;
  c.output = transmit::KeyingOutput::kLine;
  std::string why;
  Apply(c, true, why);
}

void KeyingOutputs::UseKeyingBtnClick() {
  std::string why;
  if (!Apply(dialog_->Choice(), true, why)) {
    dialog_->ShowProblem(why);
    return;
  }
  dialog_->hide();
}

void KeyingOutputs::KeyingCancelBtnClick() {
  dialog_->hide();
}

void KeyingOutputs::ShowChoice() {
  const MainMenu& m = w_.Menu();
  switch (choice_.output) {
    case transmit::KeyingOutput::kRigctld:
      m.RigctldOutput1->setChecked(true);
      break;
    case transmit::KeyingOutput::kWinKeyer:
      m.WinKeyerOutput1->setChecked(true);
      break;
    case transmit::KeyingOutput::kLine:
      // Back to the device the menu chose before; a menu that never had a choice keeps none.
      if (m.RigctldOutput1->isChecked() || m.WinKeyerOutput1->isChecked())
        (w_.Tx().OutputDevice == 0 ? m.SoundCard1 : m.SerialPort1)->setChecked(true);
      break;
  }
}

// --- The choice
// -----------------------------------------------------------------------------------

void KeyingOutputs::LoadAtStart() {
  if (path_.empty()) return;
  std::vector<softrx::WindowSetting> entries;
  std::string error;
  transmit::KeyingChoice c;
  if (!softrx::ReadWindowSettings(path_, entries, error) ||
      !transmit::ApplyKeyingSettings(entries, c, error)) {
    Report(error);
  }
  std::string why;
  if (!Apply(c, false, why) && !why.empty()) Report(why);
}

bool KeyingOutputs::Apply(const transmit::KeyingChoice& choice, bool keep, std::string& why) {
  if (!transmit::CheckKeyingChoice(choice, why)) return false;
  TransmitState& tx = w_.Tx();
  // What is going out stops before its output changes under it.
  if (tx.SendingState.load(kRelaxed) != 0 || tx.SendActive.load(kRelaxed) != 0)
    w_.Transmitter().StopSending();
  CloseOutputs();
  const bool rtsChanged = choice.rtsPtt != choice_.rtsPtt;
  choice_ = choice;
  transmit::KeyingPort& port = w_.Keying().Port();
  port.SetRtsPtt(choice_.rtsPtt);
  if (rtsChanged && !port.OpenDevice().empty() && tx.PortKind == transmit::kSerialPort)
    w_.Keying().OpenNamedComPort(std::string(tx.PortNameText()));  // RTS takes its new role
  std::string error;
  const bool opened = OpenOutputs(error);
  if (!opened && choice_.output == transmit::KeyingOutput::kWinKeyer) {
    // Nothing keys through a keyer that is not there; the line keys as before.
    choice_.output = transmit::KeyingOutput::kLine;
  }
  ShowChoice();
  if (keep) Save();
  if (!opened) {
    why = error;
    if (choice.output == transmit::KeyingOutput::kRigctld) {
      // rigctld may come later: its connection tries again at every use.
      Report(error + "; keying goes through it once it answers");
      return true;
    }
    return false;
  }
  return true;
}

void KeyingOutputs::Save() {
  if (path_.empty()) return;
  std::string error;
  if (!softrx::SaveWindowSettings(path_, transmit::KeyingSettings(choice_), error)) Report(error);
}

bool KeyingOutputs::OpenOutputs(std::string& error) {
  auto report = [this](const std::string& line) { Report(line); };
  bool ok = true;
  if (choice_.output != transmit::KeyingOutput::kLine) {
    transmit::TextOutputOptions o;
    o.kind = choice_.output;
    o.address =
        choice_.output == transmit::KeyingOutput::kRigctld ? choice_.rigctld : choice_.winkeyer;
    o.startWpm = w_.Tx().Timing.Wpm.load(kRelaxed);
    o.report = report;
    o.onSent = [this](char c) {
      QMetaObject::invokeMethod(
          this, [this, c] { MarkSent(c); }, Qt::QueuedConnection);
    };
    o.onPaddle = [this](char c) {
      QMetaObject::invokeMethod(
          this, [this, c] { PaddleSent(c); }, Qt::QueuedConnection);
    };
    text_ = std::make_shared<transmit::TextOutput>(o);
    ok = text_->Open(error);
    if (!ok && choice_.output == transmit::KeyingOutput::kWinKeyer) {
      text_.reset();
    } else {
      keyers_.SetTextOutput(text_);
      w_.Tx().OwnKeyerOutput.store(1, kRelaxed);
    }
  }
  // The PTT around the line's and the tone's keying (a keyer of its own switches its
  // transmitter itself).
  if (!choice_.pttRigctld.empty()) {
    std::string host, port, bad;
    transmit::ParseRigctldAddress(choice_.pttRigctld, host, port, bad);
    auto line = std::make_shared<RigPttLine>(host, port, report);
    pttRig_ = &line->rig;
    pttLine_ = line;
  } else if (choice_.rtsPtt) {
    pttLine_ = std::make_shared<PortPttLine>(w_.Keying().Port());
  }
  if (pttLine_) {
    ptt_ = std::make_shared<transmit::PttHold>(pttLine_, choice_.pttLeadMs, choice_.pttTailMs);
    ptt_->Release();  // known to be down from the start
    if (!text_) keyers_.SetPtt(ptt_);
  }
  // The dial, wherever rigctld is at hand.
  transmit::RigctldConnection* rig = text_ ? text_->Rig() : nullptr;
  if (!rig) rig = pttRig_;
  if (rig) {
    dial_ = std::make_unique<transmit::DialPoller>(*rig, [this](double hz) {
      QMetaObject::invokeMethod(
          this, [this, hz] { ShowDial(hz); }, Qt::QueuedConnection);
    });
    dialLabel_->setText(" ?");
    w_.Status().CompactValues(true);
    dialLabel_->show();
  }
  return ok;
}

void KeyingOutputs::CloseOutputs() {
  keyers_.SetTextOutput(nullptr);
  w_.Tx().OwnKeyerOutput.store(0, kRelaxed);
  keyers_.SetPtt(nullptr);
  dial_.reset();  // before the connection it reads goes
  if (ptt_) ptt_->Close();
  if (text_) text_->Close();
  // A send thread still in its character keeps its own reference; both refuse it further.
  ptt_.reset();
  pttRig_ = nullptr;
  pttLine_.reset();
  text_.reset();
  dialLabel_->hide();
  w_.Status().CompactValues(false);
}

void KeyingOutputs::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  CloseOutputs();
}

bool KeyingOutputs::ManualPtt(bool on) {
  if (!ptt_) return false;
  if (on) return ptt_->Raise();
  ptt_->Release();
  return true;
}

// --- From the outputs' threads ------------------------------------------------------------------

void KeyingOutputs::Report(const std::string& line) {
  QMetaObject::invokeMethod(
      this,
      [this, line] {
        if (line.size() > 8 && line.compare(line.size() - 8, 8, " is back") == 0) {
          dialLabel_->setToolTip(QString::fromStdString(line));
          return;
        }
        w_.ShowMessage(kKeyingErrorTitle, line);
      },
      Qt::QueuedConnection);
}

void KeyingOutputs::MarkSent(char c) {
  const QString text = w_.TransmitControls().Memo1->toPlainText();
  if (sentUpTo_ > text.size()) sentUpTo_ = 0;
  const QChar want = QChar::fromLatin1(c).toUpper();
  for (int i = sentUpTo_; i < text.size() && i < sentUpTo_ + kEchoLookAhead; ++i) {
    if (text[i].toUpper() == want) {
      sentUpTo_ = i + 1;
      ShowSent();
      return;
    }
  }
}

void KeyingOutputs::PaddleSent(char c) {
  // The operator's own sending goes into the pane as sent: never keyed a second time.
  QPlainTextEdit* pane = w_.TransmitControls().Memo1;
  QTextCursor end(pane->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString(QChar::fromLatin1(c).toLower()));
  sentUpTo_ = pane->document()->characterCount() - 1;
  ShowSent();
}

void KeyingOutputs::ShowSent() {
  QPlainTextEdit* pane = w_.TransmitControls().Memo1;
  QList<QTextEdit::ExtraSelection> marks;
  if (sentUpTo_ > 0) {
    QTextEdit::ExtraSelection sent;
    sent.cursor = QTextCursor(pane->document());
    sent.cursor.setPosition(std::min(sentUpTo_, pane->document()->characterCount() - 1),
                            QTextCursor::KeepAnchor);
    sent.format.setForeground(kSentColour);
    marks.append(sent);
  }
  pane->setExtraSelections(marks);
}

void KeyingOutputs::ShowDial(double hz) {
  if (!dial_) return;  // a reading that arrived after its output was closed
  // MHz to 100 Hz, with no caption (the tooltip says what it is): the status line has
  // room for little more.
  dialLabel_->setText(QString(" %1").arg(hz / 1e6, 0, 'f', 4));
  dialLabel_->setToolTip(
      QString("The rig's dial, read through rigctld: %1 kHz").arg(hz / 1000.0, 0, 'f', 2));
  if (bandmap::BandMapEngine* engine = w_.BandMap().Engine()) engine->SetDialHz(hz);
}

}  // namespace kestrix::shell
