// Window shell backend for the Linux desktop, with GTK 3: the main window with
// its menu, the canvas painted 1:1 at x = 1, y = 0, the About box, the
// open-file dialog, the fatal message box, and a pump that serves one pending
// event per sweep wrap.
#include "app/shell_gtk.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/canvas.h"
#include "display/png_snapshot.h"

namespace {

constexpr const char* kFirstTitle = "Morvane";
constexpr const char* kClassName = "MORVANE";
constexpr int kLeft = 130, kTop = 4;
constexpr int kOuterWidth = 810, kOuterHeight = 731;
constexpr int kCanvasLeft = 1;  // the canvas is painted at x = 1, y = 0

struct GtkWindowState {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  Canvas* canvas = nullptr;            // the canvas the window shows
  cairo_surface_t* surface = nullptr;  // shares the canvas pixels
  bool quitRequested = false;
};
GtkWindowState g_gtk;

// A cairo surface over the canvas pixels, wherever they are.
cairo_surface_t* CanvasSurface() {
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(g_gtk.canvas->Pixels()), CAIRO_FORMAT_RGB24,
                                             CanvasWidth, CanvasHeight, CanvasWidth * static_cast<int>(sizeof(uint32_t)));
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_surface_mark_dirty(g_gtk.surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // an opaque copy, no blending
  cairo_set_source_surface(cr, g_gtk.surface, kCanvasLeft, 0);
  cairo_rectangle(cr, kCanvasLeft, 0, CanvasWidth, CanvasHeight);
  cairo_fill(cr);
  return TRUE;
}

void OnDestroy(GtkWidget*, gpointer) {
  g_gtk.window = nullptr;
  g_gtk.area = nullptr;
  g_gtk.quitRequested = true;
}

void OnExit(GtkMenuItem*, gpointer) {
  if (g_gtk.window != nullptr) gtk_widget_destroy(g_gtk.window);
}

// The About box: modal; decoding waits inside its loop until it is closed.
// MORVANE_ABOUT_SNAPSHOT names a PNG that receives the canvas as the window
// shows it when the box opens (the window tests compare it with a screenshot).
void OnAbout(GtkMenuItem*, gpointer) {
  if (const char* snapshot = std::getenv("MORVANE_ABOUT_SNAPSHOT")) {
    std::string error;
    if (!WriteCanvasPng(*g_gtk.canvas, snapshot, error)) std::fprintf(stderr, "morvane: %s\n", error.c_str());
  }
  GtkWidget* dialog = gtk_dialog_new_with_buttons("About", GTK_WINDOW(g_gtk.window),
                                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  "OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 6);
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Morvane 2.0"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Recovers ZX Spectrum tapes from recordings. Made by the Morvane developers."),
                     FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

GtkWidget* MenuWithItem(GtkWidget* bar, const char* menuLabel, const char* itemLabel, GCallback handler) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(menuLabel);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(itemLabel);
  g_signal_connect(item, "activate", handler, nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return item;
}

// Serves whatever is pending without waiting: for painting before decoding starts.
void ServePending() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool GtkCreateMainWindow(Canvas& canvas) {
  g_set_prgname(kClassName);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_gtk.canvas = &canvas;
  g_gtk.surface = CanvasSurface();
  gtk_window_set_default_icon_name("morvane");
  g_gtk.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_gtk.window), kFirstTitle);
  gtk_window_move(GTK_WINDOW(g_gtk.window), kLeft, kTop);
  // The outer size includes the window manager's frame, which GTK cannot
  // know in advance: the client gets the whole outer width and the height
  // less a title bar.
  gtk_window_set_default_size(GTK_WINDOW(g_gtk.window), kOuterWidth, kOuterHeight - 31);
  g_signal_connect(g_gtk.window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_menu_bar_new();
  MenuWithItem(bar, "_File", "E_xit", G_CALLBACK(OnExit));
  MenuWithItem(bar, "_Help", "_About ...", G_CALLBACK(OnAbout));
  g_gtk.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g_gtk.area, kCanvasLeft + CanvasWidth, CanvasHeight);
  g_signal_connect(g_gtk.area, "draw", G_CALLBACK(OnDraw), nullptr);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), g_gtk.area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(g_gtk.window), box);
  gtk_widget_show_all(g_gtk.window);
  ServePending();
  return true;
}

void GtkSetTitle(const char* title) {
  if (g_gtk.window != nullptr) gtk_window_set_title(GTK_WINDOW(g_gtk.window), title);
  ServePending();
}

// The raster box around the rows that changed in each column.
struct ChangedBox {
  int32_t left = CanvasWidth, top = CanvasHeight, right = -1, bottom = -1;
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};

ChangedBox BoxAround(const int32_t* tops, const int32_t* bottoms) {
  ChangedBox box;
  for (int32_t x = 0; x < CanvasWidth; ++x) {
    if (tops[x] > bottoms[x]) continue;
    box.left = std::min(box.left, x);
    box.right = x;
    box.top = std::min(box.top, tops[x]);
    box.bottom = std::max(box.bottom, bottoms[x]);
  }
  return box;
}

#ifdef GDK_WINDOWING_X11
// On X11 the canvas itself lives in a shared-memory image: a refresh sends
// the box around what changed and the X server copies it into the window, so
// a refresh at every sweep wrap costs the decoder next to nothing.
struct SharedImage {
  bool tried = false;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  int areaX = 0, areaY = 0;  // the drawing area inside the toplevel X window
};
SharedImage g_shared;

bool OpenSharedImage() {
  g_shared.tried = true;
  GdkDisplay* gdkDisplay = gtk_widget_get_display(g_gtk.window);
  if (!GDK_IS_X11_DISPLAY(gdkDisplay)) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
  if (!XShmQueryExtension(display)) return false;
  GdkWindow* toplevel = gtk_widget_get_window(g_gtk.window);
  Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(toplevel));
  XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &g_shared.segment, CanvasWidth, CanvasHeight);
  if (image == nullptr) return false;
  // The image must hold 0x00RRGGBB words in rows of exactly the canvas width.
  if (image->bits_per_pixel != 32 || image->bytes_per_line != CanvasWidth * 4 || image->red_mask != 0xFF0000 ||
      image->byte_order != LSBFirst) {
    XDestroyImage(image);
    return false;
  }
  g_shared.segment.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
  if (g_shared.segment.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  g_shared.segment.shmaddr = image->data = static_cast<char*>(shmat(g_shared.segment.shmid, nullptr, 0));
  g_shared.segment.readOnly = False;
  // A display on another machine refuses the segment with an X error, which
  // must not end the program: then the plain painting serves.
  gdk_x11_display_error_trap_push(gdkDisplay);
  bool attached = image->data != reinterpret_cast<char*>(-1) && XShmAttach(display, &g_shared.segment);
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) attached = false;
  shmctl(g_shared.segment.shmid, IPC_RMID, nullptr);  // freed when both sides detach
  if (!attached) {
    if (image->data != reinterpret_cast<char*>(-1)) shmdt(image->data);
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  g_gtk.canvas->UseMemory(reinterpret_cast<uint32_t*>(image->data));
  cairo_surface_destroy(g_gtk.surface);  // the expose painter follows the pixels
  g_gtk.surface = CanvasSurface();
  g_shared.display = display;
  g_shared.window = GDK_WINDOW_XID(toplevel);
  g_shared.gc = XCreateGC(display, g_shared.window, 0, nullptr);
  g_shared.image = image;
  gtk_widget_translate_coordinates(g_gtk.area, g_gtk.window, kCanvasLeft, 0, &g_shared.areaX, &g_shared.areaY);
  return true;
}

// Sends the box of the shared canvas to the window. False when no shared
// image can be had.
bool PaintThroughSharedImage(const ChangedBox& box) {
  if (!g_shared.tried) OpenSharedImage();
  if (g_shared.image == nullptr) return false;
  XShmPutImage(g_shared.display, g_shared.window, g_shared.gc, g_shared.image, box.left, box.top,
               g_shared.areaX + box.left, g_shared.areaY + box.top, box.Width(), box.Height(), False);
  XFlush(g_shared.display);
  return true;
}
#endif

// Paints the canvas into the window at once. Only the box around what
// changed since the last refresh is copied; the window then shows the whole
// canvas as drawn.
void GtkRefreshWindow() {
  int32_t tops[CanvasWidth], bottoms[CanvasWidth];
  if (g_gtk.area == nullptr || g_gtk.canvas->TakeChangedRows(tops, bottoms) == 0) return;
  GdkWindow* window = gtk_widget_get_window(g_gtk.area);
  if (window == nullptr) return;
  const ChangedBox box = BoxAround(tops, bottoms);
#ifdef GDK_WINDOWING_X11
  if (PaintThroughSharedImage(box)) return;
#endif
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  cairo_t* cr = gdk_cairo_create(window);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_rectangle(cr, kCanvasLeft + box.left, box.top, box.Width(), box.Height());
  cairo_clip(cr);
  OnDraw(g_gtk.area, cr, nullptr);
  cairo_destroy(cr);
  gdk_display_flush(gdk_window_get_display(window));
}

// After a quit request the run stops and its job closes the files, so what
// was written is whole on disk.
bool GtkPumpOneMessage() {
  if (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return !g_gtk.quitRequested;
}

void GtkShowFatalError(const char* text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), "System Error!");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GTK 3 message boxes show no icon unless given one
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG));
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show_all(box);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  ServePending();
}

// The "Wave" filter: every audio file the program reads, in any letter case.
gboolean IsWaveName(const GtkFileFilterInfo* info, gpointer) {
  const std::string name = info->display_name ? info->display_name : "";
  for (const char* extension : {".wav", ".flac", ".aif", ".aiff", ".ogg", ".w64"}) {
    const size_t length = std::strlen(extension);
    if (name.size() >= length && g_ascii_strcasecmp(name.c_str() + name.size() - length, extension) == 0) return TRUE;
  }
  return FALSE;
}

// Asks the chooser for its location entry before the dialog is shown, so
// that GTK builds and realizes the entry with the dialog. Otherwise it makes
// the entry only when a path is begun (a first "/", Ctrl+L, a name typed at
// once), and the keys typed before it is realized are handed to a widget
// that is not: a Gtk-CRITICAL on standard error for each, and the path lost.
void PrepareLocationEntry(GtkWidget* dialog) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
  for (GList* child = children; child != nullptr; child = child->next)
    if (GTK_IS_FILE_CHOOSER_WIDGET(child->data)) g_signal_emit_by_name(child->data, "location-popup", "");
  g_list_free(children);
}

std::string GtkAskRecording() {
  // "Open", as the system's open dialog calls itself when given no title.
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open", g_gtk.window ? GTK_WINDOW(g_gtk.window) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* wave = gtk_file_filter_new();
  gtk_file_filter_set_name(wave, "Wave");
  gtk_file_filter_add_custom(wave, GTK_FILE_FILTER_DISPLAY_NAME, IsWaveName, nullptr, nullptr);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), wave);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), wave);
  PrepareLocationEntry(dialog);
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  ServePending();
  return path;
}

}  // namespace

// What the program looks up when it loads this module.
extern "C" __attribute__((visibility("default"))) const WindowShellBackend MorvaneGtkShell = {
    "gtk", GtkCreateMainWindow, GtkSetTitle, GtkRefreshWindow, GtkPumpOneMessage, GtkShowFatalError, GtkAskRecording,
};
