// The particle built-ins of the script language: emit, set_ps_option, get_ps_option, save_ps.
#pragma once

/// Installs the four built-ins (forwarded from script/). They act on the current MParticleWorld.
void MInstallParticleBuiltins();
