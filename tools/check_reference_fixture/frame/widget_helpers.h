// Not a command header: nothing here counts.
#pragma once
void WidgetHelper();
