# dxcc entity list embedding
