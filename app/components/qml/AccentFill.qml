import QtQuick
import Tovren.Components

// The accent gradient (0xFF41C3FF -> 0xFF8291FA -> 0xFFAA73FA, top-left to bottom-right) inside a
// rounded rectangle.
GradientPaint {
    stops: [
        { position: 0.0, color: Theme.sky },
        { position: 0.5, color: Theme.periwinkle },
        { position: 1.0, color: "#AA73FA" }
    ]
}
