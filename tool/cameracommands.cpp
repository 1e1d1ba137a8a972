// list and info: the cameras the library finds, and what it reports about one.
#include "toolcamera.h"

#include "camera/infotext.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

// Both commands collect the whole document first and print it in one go, so standard output
// carries a single JSON value; the text form is written row by row instead.
void PrintJson(ToolStreams io, const QJsonDocument& document)
{
    io.out << document.toJson(QJsonDocument::Indented).toStdString();
}

// Each camera's product, serial number, vendor and MCU1 version, each text on its own
// as the window's list treats them.
int PrintCameraList(ToolContext& context, bool json)
{
    const ToolStreams io = context.io;
    const int32_t count = EnumerateCameras();
    // Zero and negative counts both end here, before any output: with --json a list without
    // cameras is a failure status, not an empty array.
    if (count < 1)
        return Failed(io, NoCamera(count));
    QJsonArray cameras;
    for (int32_t i = 0; i < count; ++i) {
        // These getters take the list index, so the loop needs no WithCamera, unlike ShowInfo.
        const QString product = LibText(vx_getproductname(i)), serial = LibText(vx_getserialnumber(i)),
                      vendor = LibText(vx_getvendorname(i)), mcu1 = VersionText(vx_getmcu1version(i));
        if (json)
            cameras.append(QJsonObject{{"index", i}, {"product", product}, {"serial", serial}, {"vendor", vendor},
                                       {"mcu1Version", mcu1}});
        else
            io.out << i << ": " << Utf8(product) << ", serial " << Utf8(serial) << ", vendor " << Utf8(vendor)
                   << ", MCU1 " << Utf8(mcu1) << "\n";
    }
    if (json)
        PrintJson(io, QJsonDocument(cameras));
    return kToolOk;
}

// One row of the information: its caption and value, or "???" and the failed call.
struct InfoRows {
    ToolStreams io;
    bool json;
    // Filled only with --json. QJsonObject sorts by key, so the row order survives only in the
    // text form.
    QJsonObject object;
    // A later success never resets a failure: one failed query decides the status of the whole
    // run.
    int status = kToolOk;

    // Values go in as JSON strings, numbers included: 2048 pixels becomes "2048".
    void Row(const char* caption, const char* key, const QString& value)
    {
        if (json)
            object.insert(QString::fromLatin1(key), value);
        else
            io.out << caption << ": " << Utf8(value) << "\n";
    }
    // A device query's row: its text on success; else "???", as the dialog shows it, and
    // the failure named.
    void Queried(const char* caption, const char* key, const char* call, int32_t result, const QString& value)
    {
        // The caller has already built the value, even for a failed call; it is dropped in that
        // case.
        if (result == RET_OK) {
            Row(caption, key, value);
            return;
        }
        // The row is still added, so its key is present in the JSON after a failure, and the rows
        // after it follow as usual.
        Row(caption, key, UnknownText());
        status = Failed(io, call, result);
    }
};

// The information dialog's rows, in its order, with its formatting.
int ShowInfo(ToolContext& context, bool json)
{
    return WithCamera(context, [&](int32_t) {
        const int32_t index = vx_currentdeviceindex();
        InfoRows rows{context.io, json, {}};
        rows.Row("Vendor", "vendor", LibText(vx_getvendorname(index)));
        rows.Row("Product", "product", LibText(vx_getproductname(index)));
        rows.Row("SerialNo", "serial", LibText(vx_getserialnumber(index)));
        rows.Row("MCU1 Version", "mcu1Version", VersionText(vx_getmcu1version(index)));
        // Zeroed because the texts below are formatted from them even when the call that should
        // fill them fails.
        uint16_t version = 0, sensor = 0, pixels = 0;
        // The call stands in its own statement: C++ leaves the order of argument evaluation open,
        // so inside the Queried call the version could be formatted before it is read.
        int32_t rc = vx_getmcu2version(&version, CALL_TIMEOUT);
        rows.Queried("MCU2 Version", "mcu2Version", "vx_getmcu2version", rc, VersionText(version));
        rc = vx_getsensortype(&sensor, &pixels, CALL_TIMEOUT);
        rows.Queried("Pixel", "pixels", "vx_getsensortype", rc, QString::number(pixels));
        // Uses the rc of vx_getsensortype again, so it must stay ahead of the next assignment.
        // Row, not Queried, keeps one failed call from being reported twice.
        rows.Row("Sensor", "sensor", rc == RET_OK ? SensorText(sensor, LibText(vx_getsensorname(sensor))) : UnknownText());
        rc = vx_getmcu2sensortype(&sensor, CALL_TIMEOUT);
        rows.Queried("MCU2 Sensor", "mcu2Sensor", "vx_getmcu2sensortype", rc,
                     rc == RET_OK ? SensorText(sensor, LibText(vx_getsensorname(sensor))) : QString());
        int32_t packet = 0;
        rc = vx_getpacketlength(&packet, CALL_TIMEOUT);
        rows.Queried("MCU2 Packet", "mcu2Packet", "vx_getpacketlength", rc, PacketText(packet));
        uint32_t custom = 0;
        rc = vx_customfirmware(&custom, CALL_TIMEOUT);
        rows.Queried("Custom", "custom", "vx_customfirmware", rc, QString::number(custom));
        rows.Row("LibVersion", "libVersion", VersionText(vx_libversion()));
        if (json)
            PrintJson(context.io, QJsonDocument(rows.object));
        return rows.status;
    });
}

}  // namespace

void AddCameraCommands(CLI::App& app, std::vector<ToolCommand>& commands)
{
    // The parser writes this flag and the commands read it after this function has returned, so
    // the lambdas share its ownership and look at the value only when run.
    auto json = std::make_shared<bool>(false);
    CLI::App* list = app.add_subcommand("list", "every camera: index, product, serial number, vendor, MCU1 version");
    list->add_flag("--json", *json, "as JSON, for scripts");
    commands.push_back({list, [json](ToolContext& c) { return PrintCameraList(c, *json); }});

    CLI::App* info = app.add_subcommand("info", "the information dialog's rows; a query that fails shows ???, is "
                                                "named on standard error, and the status is 1");
    info->add_flag("--json", *json, "as JSON, for scripts");
    commands.push_back({info, [json](ToolContext& c) { return ShowInfo(c, *json); }});
}
