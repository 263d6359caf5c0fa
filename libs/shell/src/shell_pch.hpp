#pragma once
// The precompiled header of the window code: the toolkit headers, which are large.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
