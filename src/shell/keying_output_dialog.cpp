#include "shell/keying_output_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kestrix::shell {

namespace {

QSpinBox* MsSpin(QWidget* parent, const char* name) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(0, transmit::kMaxPttLeadTailMs);
  s->setSingleStep(10);
  s->setSuffix(" ms");
  return s;
}

}  // namespace

KeyingOutputDialog::KeyingOutputDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("KeyingOutputForm");
  setWindowTitle("Keying Output");
  setModal(false);

  // What keys the transmitter.
  auto* keys = new QGroupBox("Keying", this);
  LineRadio = new QRadioButton("Serial port, printer port or sound card (Output Device menu)");
  LineRadio->setObjectName("LineRadio");
  RigctldRadio = new QRadioButton("The rig's own keyer through rigctld");
  RigctldRadio->setObjectName("RigctldRadio");
  WinKeyerRadio = new QRadioButton("A WinKeyer");
  WinKeyerRadio->setObjectName("WinKeyerRadio");
  RigctldEdit = new QLineEdit(this);
  RigctldEdit->setObjectName("RigctldEdit");
  RigctldEdit->setPlaceholderText(transmit::kDefaultRigctldAddress);
  RigctldEdit->setToolTip(
      "HOST:PORT of rigctld, e.g. started with: rigctld -m MODEL -r /dev/ttyUSB0");
  WinKeyerBox = new QComboBox(this);
  WinKeyerBox->setObjectName("WinKeyerBox");
  WinKeyerBox->setEditable(true);
  WinKeyerBox->setToolTip("The WinKeyer's serial device, e.g. /dev/ttyUSB0");
  auto* keyForm = new QFormLayout;
  keyForm->addRow(LineRadio);
  keyForm->addRow(RigctldRadio);
  keyForm->addRow("    rigctld address", RigctldEdit);
  keyForm->addRow(WinKeyerRadio);
  keyForm->addRow("    WinKeyer device", WinKeyerBox);
  keys->setLayout(keyForm);

  // PTT.
  auto* ptt = new QGroupBox("PTT", this);
  RtsPttCheck = new QCheckBox("Serial port: DTR keys, RTS is PTT", this);
  RtsPttCheck->setObjectName("RtsPttCheck");
  PttRigctldEdit = new QLineEdit(this);
  PttRigctldEdit->setObjectName("PttRigctldEdit");
  PttRigctldEdit->setPlaceholderText("none");
  PttRigctldEdit->setToolTip("HOST:PORT of rigctld to switch the transmitter (T 1 / T 0)");
  PttLeadSpin = MsSpin(this, "PttLeadSpin");
  PttTailSpin = MsSpin(this, "PttTailSpin");
  auto* pttForm = new QFormLayout;
  pttForm->addRow(RtsPttCheck);
  pttForm->addRow("PTT through rigctld", PttRigctldEdit);
  pttForm->addRow("PTT before the first element", PttLeadSpin);
  pttForm->addRow("PTT held after the last", PttTailSpin);
  ptt->setLayout(pttForm);

  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName("ProblemLabel");
  ProblemLabel->setStyleSheet("color: red");
  ProblemLabel->setWordWrap(true);
  ProblemLabel->hide();

  UseBtn = new QPushButton("Use", this);
  UseBtn->setObjectName("UseKeyingBtn");
  UseBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("KeyingCancelBtn");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(UseBtn);
  buttons->addWidget(CancelBtn);

  auto* box = new QVBoxLayout(this);
  box->addWidget(keys);
  box->addWidget(ptt);
  box->addWidget(ProblemLabel);
  box->addLayout(buttons);
}

void KeyingOutputDialog::Fill(const transmit::KeyingChoice& choice,
                              const std::vector<platform::SerialPortInfo>& ports) {
  LineRadio->setChecked(choice.output == transmit::KeyingOutput::kLine);
  RigctldRadio->setChecked(choice.output == transmit::KeyingOutput::kRigctld);
  WinKeyerRadio->setChecked(choice.output == transmit::KeyingOutput::kWinKeyer);
  RigctldEdit->setText(QString::fromStdString(choice.rigctld));
  WinKeyerBox->clear();
  for (const platform::SerialPortInfo& p : ports)
    WinKeyerBox->addItem(QString::fromStdString(p.device));
  WinKeyerBox->setEditText(QString::fromStdString(choice.winkeyer));
  RtsPttCheck->setChecked(choice.rtsPtt);
  PttRigctldEdit->setText(QString::fromStdString(choice.pttRigctld));
  PttLeadSpin->setValue(choice.pttLeadMs);
  PttTailSpin->setValue(choice.pttTailMs);
  ShowProblem("");
}

transmit::KeyingChoice KeyingOutputDialog::Choice() const {
  transmit::KeyingChoice c;
  c.output = RigctldRadio->isChecked()    ? transmit::KeyingOutput::kRigctld
             : WinKeyerRadio->isChecked() ? transmit::KeyingOutput::kWinKeyer
                                          : transmit::KeyingOutput::kLine;
  c.rigctld = RigctldEdit->text().trimmed().toStdString();
  if (c.rigctld.empty()) c.rigctld = transmit::kDefaultRigctldAddress;
  c.winkeyer = WinKeyerBox->currentText().trimmed().toStdString();
  c.rtsPtt = RtsPttCheck->isChecked();
  c.pttRigctld = PttRigctldEdit->text().trimmed().toStdString();
  c.pttLeadMs = PttLeadSpin->value();
  c.pttTailMs = PttTailSpin->value();
  return c;
}

void KeyingOutputDialog::ShowProblem(const std::string& text) {
  ProblemLabel->setText(QString::fromStdString(text));
  ProblemLabel->setVisible(!text.empty());
  adjustSize();
}

}  // namespace kestrix::shell
