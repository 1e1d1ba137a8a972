// The device information dialog: what the camera library reports about the camera
// chosen in the main window's list, about the open camera, and about itself.
#pragma once

#include "camera/infotext.h"
#include "ui_unitinfo.h"

#include <QDialog>

#include <cstdint>
#include <utility>
#include <vector>

class ScreenReaderNotice;

class Tfminfo : public QDialog, public Ui::Tfminfo {
    Q_OBJECT

public:
    explicit Tfminfo(QWidget* parent);

    // Set by the caller before each showing.
    int32_t DevCount = 0;   // entries of the main window's device list
    int32_t DevIndex = -1;  // its selected entry, the library's device index; -1 none

    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void GetDeviceInfo();
    void ClearInfo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::pair<QLabel*, QLabel*>> Rows() const;
    void TieRowsForScreenReaders();
    void SayTheRows();
    ScreenReaderNotice* Notice = nullptr;
};

extern Tfminfo* fminfo;
