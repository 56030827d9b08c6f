#pragma once
// Starts the XML parser library once per process (thread-safe); every model calls it.
void qvXMLInitialize();
