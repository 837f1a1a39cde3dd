G1 Xnan Ynan Enan Fnan
G1 Xinf Y-inf E1e400
M104 Snan
G4 Snan
M106 Sinf
G92 Enan
