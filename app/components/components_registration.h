#pragma once

// Registers the shared components' C++ types with QML (module "Tovren").
void registerComponentTypes();
