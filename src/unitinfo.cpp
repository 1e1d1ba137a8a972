#include "unitinfo.h"

#include "camera/infotext.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <QShowEvent>

Tfminfo* fminfo = nullptr;

namespace {
const QString kUnknown = UnknownText();
}  // namespace

Tfminfo::Tfminfo(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    // A small fixed tool window with the system menu only, centred over its parent.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(293, 372);
    connect(btn_close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    FormCreate(this);
}

void Tfminfo::FormCreate(QObject* /*Sender*/)
{
    DevCount = 0;
    DevIndex = -1;
}

// Only the show of the hidden dialog asks the library: Qt sends a spontaneous show event
// again when the window system restores the open dialog, and nothing is refreshed then.
void Tfminfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow(this);
}

void Tfminfo::FormShow(QObject* /*Sender*/) { GetDeviceInfo(); }

void Tfminfo::ClearInfo()
{
    for (QLabel* label : {lb_vendor, lb_product, lb_serialno, lb_mcu1version, lb_mcu2version, lb_pixel, lb_sensor,
                          lb_mcu2sensor, lb_mcu2packet, lb_custom})
        label->setText(QStringLiteral("---"));
}

void Tfminfo::GetDeviceInfo()
{
    uint16_t wVersion = 0;
    uint16_t wSensorType = 0;
    uint16_t wPixelCount = 0;
    int32_t PacketLength = 0;
    uint32_t dwCustom = 0;
    int32_t iErr = 0;

    ClearInfo();
    if (DevCount <= 0)
        return;

    // By device index: the entry chosen in the main window's list.
    lb_vendor->setText(LibText(vx_getvendorname(DevIndex)));
    lb_product->setText(LibText(vx_getproductname(DevIndex)));
    lb_serialno->setText(LibText(vx_getserialnumber(DevIndex)));
    wVersion = vx_getmcu1version(DevIndex);
    lb_mcu1version->setText(VersionText(wVersion));

    // The camera the library has open, whichever that is.
    iErr = vx_getmcu2version(&wVersion, CALL_TIMEOUT);
    lb_mcu2version->setText(iErr == RET_OK ? VersionText(wVersion) : kUnknown);

    iErr = vx_getsensortype(&wSensorType, &wPixelCount, CALL_TIMEOUT);
    lb_pixel->setText(iErr == RET_OK ? QString::number(wPixelCount) : kUnknown);
    lb_sensor->setText(iErr == RET_OK ? SensorText(wSensorType, LibText(vx_getsensorname(wSensorType))) : kUnknown);

    iErr = vx_getmcu2sensortype(&wSensorType, CALL_TIMEOUT);
    lb_mcu2sensor->setText(iErr == RET_OK ? SensorText(wSensorType, LibText(vx_getsensorname(wSensorType))) : kUnknown);

    iErr = vx_getpacketlength(&PacketLength, CALL_TIMEOUT);
    lb_mcu2packet->setText(iErr == RET_OK ? PacketText(PacketLength) : kUnknown);

    iErr = vx_customfirmware(&dwCustom, CALL_TIMEOUT);
    lb_custom->setText(iErr == RET_OK ? QString::number(dwCustom) : kUnknown);

    wVersion = vx_libversion();
    lb_libversion->setText(VersionText(wVersion));
}
