G1 X1
; CONFIG_BLOCK_START
; layer_height = 0.2
; nozzle_diameter = 0.4
; CONFIG_BLOCK_END
