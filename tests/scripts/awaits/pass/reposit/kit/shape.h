#pragma once
// An enumeration is not the class a placeholder waits for.
enum class TShape2 { Square };
