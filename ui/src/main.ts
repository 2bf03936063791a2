// The page's module entry: the style sheets, then the start code.
import "@fontsource-variable/outfit";
import "./styles/theme.css";
import "./styles/kit.css";
import "./styles/main.css";
import "./styles/mail.css";
import "./styles/agenda.css";
import "./styles/accounts.css";
import "./styles/rules.css";
import "./styles/dashboard.css";
import "./styles/composer.css";
import "./styles/tasks.css";
import "./styles/contacts.css";
import { start } from "./app/start";

start();
