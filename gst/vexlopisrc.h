// vexlopisrc: a live source of the camera's lines, `lines-per-buffer` of them to a buffer,
// each buffer one GRAY16_LE video frame as wide as the camera's line.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gmodule.h>

G_BEGIN_DECLS

#define GST_TYPE_VEXLOPI_SRC (gst_vexlopi_src_get_type())
G_DECLARE_FINAL_TYPE(GstVexlopiSrc, gst_vexlopi_src, GST, VEXLOPI_SRC, GstPushSrc)

// Called by the plugin once the camera library is loaded.
G_MODULE_EXPORT gboolean vexlopi_register_elements(GstPlugin* plugin);

G_END_DECLS
