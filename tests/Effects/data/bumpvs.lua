-- Stand-in for the stored vertex-shader library: counts its loads.
BumpVSLoads = (BumpVSLoads or 0) + 1
function BumpVS(diffuse, bump, light)
  return "vs(" .. diffuse .. "," .. bump .. "," .. light .. ")"
end
