require("SelfRequire")
SelfLoads = (SelfLoads or 0) + 1
