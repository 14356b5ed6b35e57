// The window's outputs that key with a keyer of their own, and its PTT: Output Device >
// rigctld and WinKeyer, the Keying Output dialog (addresses, "DTR keys, RTS is PTT", rigctld
// as the PTT of the sound card's tone), the rig's dial on the status line, and the
// WinKeyer's echo marking the transmit pane.
//
// The choice is kept in the window's own settings file (KestrixWindow.cfg), never in the
// main one: the main file keeps the Output Device menu's serial-port or sound-card choice
// as it was, and the menu shows rigctld or WinKeyer over it.
//
// With rigctld or the WinKeyer chosen, the send threads' characters and buffers go to it
// (WindowKeyers), and Escape, STOP and SEND's stop drop what it holds. The PTT (RTS, or
// rigctld's T 1 / T 0) goes up before the line or the tone keys and down after the tail;
// every stop, quit and error puts it down at once.
//
// Threads: GUI thread. The outputs' own threads (WinKeyer reader, rigctld stop and dial
// poll) reach this object only through queued calls.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_ports.h"
#include "transmit/keying_choice.h"
#include "transmit/ptt_hold.h"
#include "transmit/text_keyer_output.h"

class QLabel;

namespace kestrix::shell {

class KeyingOutputDialog;
class MainWindow;
class WindowKeyers;

inline constexpr const char* kKeyingErrorTitle = "Communications I/O Error";

class KeyingOutputs final : public QObject {
 public:
  // `settingsFolder`: where the window's own settings file is (empty: not kept).
  KeyingOutputs(MainWindow& window, WindowKeyers& keyers, const std::string& settingsFolder,
                std::function<std::vector<platform::SerialPortInfo>()> listPorts);
  ~KeyingOutputs() override;

  // Menu handlers: Output Device > rigctld / WinKeyer open the dialog on that output;
  // Output Port > Keying Output opens it as it is; Sound Card and Serial Port leave them.
  void RigctldOutput1Click();
  void WinKeyerOutput1Click();
  void KeyingOutput1Click();
  void LineDeviceChosen();
  // The dialog's buttons.
  void UseKeyingBtnClick();
  void KeyingCancelBtnClick();

  // At creation, before the main settings file opens the stored port: the kept choice.
  void LoadAtStart();
  // After the main settings file was applied: the menu shows the choice again.
  void ShowChoice();
  // Checks and applies `choice` (the outputs open); kept in the file when `keep`. False
  // with the reason; a WinKeyer that does not answer leaves the line keying.
  bool Apply(const transmit::KeyingChoice& choice, bool keep, std::string& why);
  const transmit::KeyingChoice& Choice() const { return choice_; }
  KeyingOutputDialog& Dialog() { return *dialog_; }
  // The output keying now (null: the line or the tone).
  transmit::TextOutput* Text() { return text_.get(); }
  transmit::PttHold* Ptt() { return ptt_.get(); }
  // Network keying's ESC a / ESC d: the chosen PTT up or down (false: there is none).
  bool ManualPtt(bool on);
  // Characters of the pane marked sent (from its start).
  int SentMarked() const { return sentUpTo_; }
  // Key up, PTT down and the outputs closed (quit, destruction). Safe to call twice.
  void ShutDown();

 private:
  bool OpenOutputs(std::string& error);
  void CloseOutputs();
  void Report(const std::string& line);  // any thread
  void MarkSent(char c);
  void PaddleSent(char c);
  void ShowSent();
  void ShowDial(double hz);
  void Save();
  void OpenDialog(transmit::KeyingOutput preset);

  MainWindow& w_;
  WindowKeyers& keyers_;
  std::string path_;
  std::function<std::vector<platform::SerialPortInfo>()> listPorts_;
  transmit::KeyingChoice choice_;
  KeyingOutputDialog* dialog_ = nullptr;
  QLabel* dialLabel_ = nullptr;

  std::shared_ptr<transmit::TextOutput> text_;
  std::shared_ptr<transmit::PttLine> pttLine_;
  transmit::RigctldConnection* pttRig_ = nullptr;  // inside pttLine_ when it is rigctld's
  std::shared_ptr<transmit::PttHold> ptt_;
  std::unique_ptr<transmit::DialPoller> dial_;
  int sentUpTo_ = 0;
  bool shutDown_ = false;
};

}  // namespace kestrix::shell
