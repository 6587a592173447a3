#pragma once

// Objects that live until process exit and hold engine nodes release them from their destructors.
// Statics are destroyed in the reverse order of their construction, so such an object calls this in
// its constructor: the engine's own statics then exist first and are destroyed after it.
void EnsureEngineOutlivesCaller();
