// "Keying Output": the outputs beyond the serial port, the parallel port and the sound
// card. Keying through the rig's own keyer with Hamlib's rigctld (HOST:PORT) or through a
// WinKeyer (its serial device), the serial port's "DTR keys, RTS is PTT", and rigctld as the
// PTT around the sound card's tone with its lead and tail. "Use" hands the choice to the
// keying outputs (which check it and may keep the dialog open with the reason), "Cancel"
// hides it. Modeless, as the COM Port Selection dialog. GUI thread only.
#pragma once

#include <QDialog>
#include <vector>

#include "platform/serial_ports.h"
#include "transmit/keying_choice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kestrix::shell {

class KeyingOutputDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KeyingOutputDialog(QWidget* parent = nullptr);

  // Fills the controls from `choice`; the WinKeyer's list offers the serial devices found.
  void Fill(const transmit::KeyingChoice& choice,
            const std::vector<platform::SerialPortInfo>& ports);
  // What the controls say now.
  transmit::KeyingChoice Choice() const;
  // A problem with the choice, in red under the controls (empty: none).
  void ShowProblem(const std::string& text);

  QRadioButton* LineRadio = nullptr;
  QRadioButton* RigctldRadio = nullptr;
  QRadioButton* WinKeyerRadio = nullptr;
  QLineEdit* RigctldEdit = nullptr;
  QComboBox* WinKeyerBox = nullptr;
  QCheckBox* RtsPttCheck = nullptr;
  QLineEdit* PttRigctldEdit = nullptr;
  QSpinBox* PttLeadSpin = nullptr;
  QSpinBox* PttTailSpin = nullptr;
  QLabel* ProblemLabel = nullptr;
  QPushButton* UseBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

}  // namespace kestrix::shell
