// What the G-code writer needs of the 3D view while it writes a file: the centring shift that moves the
// packed layout to its place on the bed, and a way to show how far the export has come. The view implements
// this interface; the writer works without one (no shift, and it only lets the toolkit handle events).
//
// The writer calls both functions on the main thread. It calls `set_shown_layer` while holding the
// toolkit lock (platform/user_interface.h), so an implementation may take that lock again (it is
// recursive) but must not take the view's own lock inside it.
#pragma once

// The centring shift (mm) that moves the packed layout within the spare bed space:
// max(0, bed size - layout size) x place / 2 on each axis, place being the "Place X"/"Place Y" value -1..1.
struct CentringShift {
    float x_mm = 0.0f;
    float y_mm = 0.0f;

    bool operator==(const CentringShift&) const = default;
};

class GcodeExportView {
  public:
    virtual ~GcodeExportView() = default;

    // The current centring shift; the writer adds it to the position of every packed object (entries
    // placed from the command line keep their positions).
    virtual CentringShift centring_shift() const = 0;

    // Shows the layers up to the |layer_index|-th from the lowest (1-based, rounded; past the top the top
    // layer) and redraws; 0 shows all layers. A negative index also shows the export marker: a plane at
    // that layer and, when radius_mm > 0, a ring of that radius around (x_mm, y_mm) on the bed; 0 or a
    // positive index hides it. Returns the key of the shown layer (1e10 for all, 0 with an empty bed).
    virtual float set_shown_layer(float layer_index, float x_mm, float y_mm, float radius_mm) = 0;
};
