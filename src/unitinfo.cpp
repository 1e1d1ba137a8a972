#include "unitinfo.h"

#include "camera/infotext.h"
#include "camera/showntext.h"
#include "support/screenreader.h"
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
    TieRowsForScreenReaders();
    FormCreate(this);
}

// Each row's caption and value, in the form's order.
std::vector<std::pair<QLabel*, QLabel*>> Tfminfo::Rows() const
{
    return {{Label1, lb_vendor},   {Label2, lb_product},     {Label3, lb_serialno},   {Label4, lb_mcu1version},
            {Label5, lb_mcu2version}, {Label8, lb_pixel},    {Label7, lb_sensor},     {Label6, lb_mcu2sensor},
            {Label9, lb_mcu2packet},  {Label10, lb_custom},  {Label11, lb_libversion}};
}

// A screen reader hears the rows when the dialog opens, and reads each value labelled by
// its caption (a focusable label gets no focus event through Qt 6.4's bridge, so the
// values stay out of the tab chain: the dialog's one control is Close).
void Tfminfo::TieRowsForScreenReaders()
{
    Notice = new ScreenReaderNotice(this);
    for (const auto& [caption, value] : Rows())
        caption->setBuddy(value);
}

void Tfminfo::SayTheRows()
{
    for (const auto& [caption, value] : Rows())
        Notice->Say(caption->text() + QLatin1Char(' ') + value->text());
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

void Tfminfo::FormShow(QObject* /*Sender*/)
{
    GetDeviceInfo();
    SayTheRows();
}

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
