// The installer's process entry.
#include "app/ferrule_app.h"

wxIMPLEMENT_APP(FerruleApp);
